# Chart.js comes from the npm registry (resources/package.json and its lock file) and is embedded as a
# Qt resource. npm ci runs here when the package is not installed yet.
set(QC_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
set(QC_CHARTJS ${QC_RESOURCES_DIR}/node_modules/chart.js/dist/Chart.bundle.min.js)
if(NOT EXISTS ${QC_CHARTJS})
  find_program(NPM_EXECUTABLE npm REQUIRED)
  message(STATUS "Installing Chart.js with npm ci")
  execute_process(COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
                  WORKING_DIRECTORY ${QC_RESOURCES_DIR} RESULT_VARIABLE qc_npm_rc)
  if(NOT qc_npm_rc EQUAL 0 OR NOT EXISTS ${QC_CHARTJS})
    message(FATAL_ERROR "npm ci in resources/ failed; run scripts/setup")
  endif()
endif()
