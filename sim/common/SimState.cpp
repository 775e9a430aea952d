// Shared state of the simulator and its fake tool (placeholder until the simulator lands).
