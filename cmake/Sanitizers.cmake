if(SANITIZE)
    set(SANITIZER_FLAGS -fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer
        -fno-sanitize-recover=undefined,float-cast-overflow)
    add_compile_options(${SANITIZER_FLAGS})
    add_link_options(${SANITIZER_FLAGS})
    add_compile_definitions(SANITIZED_BUILD=1)
endif()
if(FUZZ)
    # Instrument every library for coverage, not only the fuzz target's own file.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
