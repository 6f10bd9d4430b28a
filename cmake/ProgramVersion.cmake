# program_version(<target> <major.minor.revision>): bakes the program's own version into a target.
function(program_version target version)
    string(REPLACE "." ";" parts ${version})
    list(GET parts 0 major)
    list(GET parts 1 minor)
    list(GET parts 2 revision)
    target_compile_definitions(${target} PRIVATE
        PROGRAM_VERSION_MAJOR=${major} PROGRAM_VERSION_MINOR=${minor} PROGRAM_VERSION_REVISION=${revision})
endfunction()
