# The built-in archive: data/builtin/ packed into a ustar image at build time and compiled into the static library
# BuiltinArchive, which defines g_BuiltinArchive and g_BuiltinArchiveSize (include/Engine/BuiltinArchive.h). Targets
# that link it see HAVE_BUILTIN_ARCHIVE. The image is rebuilt when a file under data/builtin/ changes (re-run CMake
# after adding or removing one).
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(BUILTIN_ARCHIVE_DIR ${PROJECT_SOURCE_DIR}/data/builtin)
set(BUILTIN_ARCHIVE_PACKER ${PROJECT_SOURCE_DIR}/cmake/PackBuiltinArchive.py)
set(BUILTIN_ARCHIVE_TAR ${CMAKE_BINARY_DIR}/builtin/BuiltinArchive.tar)
set(BUILTIN_ARCHIVE_SOURCE ${CMAKE_BINARY_DIR}/builtin/BuiltinArchive.cpp)

file(GLOB_RECURSE BUILTIN_ARCHIVE_FILES CONFIGURE_DEPENDS ${BUILTIN_ARCHIVE_DIR}/*)

add_custom_command(
    OUTPUT ${BUILTIN_ARCHIVE_TAR} ${BUILTIN_ARCHIVE_SOURCE}
    COMMAND Python3::Interpreter ${BUILTIN_ARCHIVE_PACKER} ${BUILTIN_ARCHIVE_DIR} ${BUILTIN_ARCHIVE_TAR}
            ${BUILTIN_ARCHIVE_SOURCE}
    DEPENDS ${BUILTIN_ARCHIVE_FILES} ${BUILTIN_ARCHIVE_PACKER}
    COMMENT "Packing data/builtin into the built-in archive"
    VERBATIM)

add_library(BuiltinArchive STATIC ${BUILTIN_ARCHIVE_SOURCE} ${PROJECT_SOURCE_DIR}/include/Engine/BuiltinArchive.h)
target_include_directories(BuiltinArchive PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(BuiltinArchive INTERFACE HAVE_BUILTIN_ARCHIVE=1)
