# The commit the tree was configured from, when it is a git checkout: SERVER_COMMIT (empty otherwise). CMake runs
# again whenever the checkout's HEAD moves, so the value follows new commits.
set(SERVER_COMMIT "")
find_package(Git QUIET)
if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE SERVER_COMMIT OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET RESULT_VARIABLE git_result)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT git_result EQUAL 0)
        set(SERVER_COMMIT "")
    endif()
    foreach(head_file ${git_dir}/HEAD ${git_dir}/logs/HEAD)
        if(EXISTS ${head_file})
            set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_file})
        endif()
    endforeach()
endif()
