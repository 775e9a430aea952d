#pragma once

// Where a server log's lines end, for every reader of the logs. CR LF, CR and LF end a line, and so does a
// run of NUL bytes: a power loss leaves NULs where the data never reached the disk, often with no line
// end, and the server then appends after them. NULs next to a CR or LF belong to that line end, so they
// add no empty line.
namespace LineEnds {

inline bool isBreak(char c) { return c == '\n' || c == '\r'; }

// A byte of a line end: CR, LF or NUL.
inline bool isEnd(char c) { return isBreak(c) || c == '\0'; }

}  // namespace LineEnds
