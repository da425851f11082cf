# gtest_groups.cmake: run after a test binary's link (CMakeLists.txt's
# xeb_test_groups); writes OUT, the CTest file that registers the binary's
# tests one test suite to a CTest test, each a run of the binary filtered to
# that suite. A process per test case cost more than most cases: in the
# sanitizer build a start and the leak check at exit take about 0.4 s of
# processor time.
# Variables: EXE (the binary), JOB (the job client), DIR (the working
# folder), OUT, NAME (the binary's name, which begins each test's name),
# PREFIX (put before that), TIMEOUT, ENVIRONMENT (entries joined by "|").
execute_process(COMMAND ${EXE} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc ERROR_VARIABLE err
                TIMEOUT 60)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} --gtest_list_tests failed (${rc}):\n${listing}${err}")
endif()
string(REPLACE "|" ";" env "${ENVIRONMENT}")
set(text "")
# A suite's line is its name and a dot, from the first column (a typed or
# parameterized suite's with a comment after); its tests' lines are
# indented. Only the suites' names are taken apart: a comment may hold
# brackets, which would upset a CMake list of the lines.
string(REGEX MATCHALL "\n[^ \n#][^ \n]*\\." suites "\n${listing}")
foreach(suite IN LISTS suites)
  string(STRIP "${suite}" suite)
  string(REGEX REPLACE "\\.$" "" suite "${suite}")
  set(test "${PREFIX}${NAME}.${suite}")
  string(APPEND text
    "add_test([==[${test}]==] ${JOB} ${EXE} [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${test}]==] PROPERTIES WORKING_DIRECTORY [==[${DIR}]==] TIMEOUT ${TIMEOUT}")
  if(env)
    string(APPEND text " ENVIRONMENT [==[${env}]==]")
  endif()
  string(APPEND text ")\n")
endforeach()
file(WRITE ${OUT} "${text}")
