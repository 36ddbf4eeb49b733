# Helpers shared by every component folder.
include_guard(GLOBAL)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ombrel_sources(<var> <dir>): every .cpp/.c below <dir>, re-globbed when files are added.
function(ombrel_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# ombrel_link_internal(<target> <libs...>): links each library of this project through its
# internal library (the same objects as the shared object, every symbol visible, linked whole so
# that the load-time constructor and the export table stay), every other item as it is. Programs
# that name a library's internals (tests, benchmarks, fuzz targets) link it so; a program holds
# one copy of a library, so it never links the shared object beside it. It holds the internals of
# one loadable library at most, as each defines OmbrelExportTable: the first one named comes
# through its internal library, any later one as its shared object.
function(ombrel_link_internal target)
  foreach(lib ${ARGN})
    if(TARGET ${lib}_internal)
      get_target_property(table ${lib}_internal OMBREL_HAS_TABLE)
      get_target_property(held ${target} OMBREL_INTERNAL_OF)
      if(table AND held AND NOT held STREQUAL lib)
        target_link_libraries(${target} PRIVATE ${lib})
        continue()
      endif()
      if(table)
        set_target_properties(${target} PROPERTIES OMBREL_INTERNAL_OF ${lib})
      endif()
      target_link_libraries(${target} PRIVATE $<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}_internal>)
    else()
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
endfunction()

# ombrel_add_tests(LIBS <libs...> [DIR <dir>] [SHARED] [SHARED_TESTS <tests...>]): one GoogleTest
# program per *_test.cpp below DIR (default: the current folder), each registered with CTest case by
# case. The libraries are linked through their internal libraries (ombrel_link_internal); SHARED
# links the shared objects instead, SHARED_TESTS does for the test programs named, for tests that
# must share a library with what loads it by name.
function(ombrel_add_tests)
  cmake_parse_arguments(T "SHARED" "DIR" "LIBS;SHARED_TESTS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(src ${tests})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
    string(REGEX REPLACE "[/.]" "_" name ${rel})
    string(REGEX REPLACE "_cpp$" "" name ${name})
    add_executable(${name} ${src})
    if(T_SHARED OR name IN_LIST T_SHARED_TESTS)
      target_link_libraries(${name} PRIVATE ${T_LIBS})
    else()
      ombrel_link_internal(${name} ${T_LIBS})
    endif()
    target_link_libraries(${name} PRIVATE testsupport GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      OMBREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OMBREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "OMBREL_LIBDIR=${CMAKE_BINARY_DIR}/lib;OMBREL_BINDIR=${CMAKE_BINARY_DIR}/bin;OMBREL_HEADLESS=1")
  endforeach()
endfunction()

# The functions a library's export table names in its OMBREL_EXPORT(...) entries: C-linkage
# entry points, exported under these names. Answers the files that hold a table in <files_var>.
function(_ombrel_table_functions sources functions_var files_var)
  set(functions "")
  set(files "")
  set(ws "[ \t\r\n]*")
  foreach(src ${sources})
    get_filename_component(src ${src} ABSOLUTE)
    if(NOT EXISTS ${src})
      continue()
    endif()
    file(READ ${src} text)
    if(NOT text MATCHES "OMBREL_EXPORT_TABLE${ws}\\(")
      continue()
    endif()
    list(APPEND files ${src})
    string(REGEX MATCHALL "OMBREL_EXPORT${ws}\\(${ws}\"[^\"]*\"${ws},${ws}[0-9]+${ws},${ws}[A-Za-z_][A-Za-z0-9_]*"
           entries "${text}")
    foreach(entry ${entries})
      string(REGEX REPLACE ".*,${ws}([A-Za-z_][A-Za-z0-9_]*)$" "\\1" fn "${entry}")
      list(APPEND functions ${fn})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES functions)
  set(${functions_var} ${functions} PARENT_SCOPE)
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()

# ombrel_shared_library(<target> [VERSIONED] [PACKAGE <name>] [DESCRIPTION <text>]
#                       [EXPORT_LIST <version script>] <sources...>):
# a deliverable shared object named lib<target>.so in build/lib, installed into the library
# directory with the run-time path $ORIGIN (its own dependencies are installed beside it).
# - Only its C entry points are exported: a version script made from its export table (the
#   functions of its OMBREL_EXPORT entries, and OmbrelExportTable, through which LoadLibrary finds
#   the table); everything else is local. A library without an export table exports its C-linkage
#   functions only. EXPORT_LIST gives the version script instead (libombrel_platform, whose C++ API
#   the other libraries call); such a library has no internal library.
# - <target>_internal: a static library of the same objects, for programs that name internals
#   (ombrel_link_internal).
# - VERSIONED: a library programs link: SONAME lib<target>.so.<major> and the usual links, from the
#   project's version; it joins the CMake package (Ombrel::<PACKAGE>) and gets a pkg-config file
#   (ombrel-<PACKAGE>.pc). PACKAGE defaults to the target name. Libraries loaded only by name
#   stay unversioned, under the one name the loader looks for.
# The symbol test (tests/install) checks every library made here.
# - RESOURCE_IMAGE: a resource library (add_resource_library); its version script also names the
#   symbols of its embedded resource image.
# - TEST_ONLY: a library that tests load (a fixture): not installed, not in the symbol test.
function(ombrel_shared_library target)
  cmake_parse_arguments(L "VERSIONED;RESOURCE_IMAGE;TEST_ONLY" "PACKAGE;DESCRIPTION;EXPORT_LIST" "" ${ARGN})
  set(sources ${L_UNPARSED_ARGUMENTS})
  add_library(${target} SHARED ${sources})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target} INSTALL_RPATH "$ORIGIN")

  if(L_EXPORT_LIST)
    get_filename_component(map ${L_EXPORT_LIST} ABSOLUTE)
    set(kind list)
  else()
    _ombrel_table_functions("${sources}" functions table_files)
    set(map ${CMAKE_BINARY_DIR}/exports/${target}.map)
    set(content "/* Generated from the export table of lib${target}.so: only its entry points are exported. */\n{\n  global:\n")
    if(table_files)
      set(kind table)
      string(APPEND content "    OmbrelExportTable;\n")
      foreach(fn ${functions})
        string(APPEND content "    ${fn};\n")
      endforeach()
      if(L_RESOURCE_IMAGE)
        set(kind resources)
        string(APPEND content "    OmbrelResourceImage;\n    OmbrelResourceImageSize;\n")
      endif()
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table_files})
    else()
      set(kind c)
      string(APPEND content "    [A-Za-z]*;\n")
    endif()
    string(APPEND content "  local: *;\n};\n")
    file(CONFIGURE OUTPUT ${map} CONTENT "${content}" @ONLY)
    add_library(${target}_internal STATIC $<TARGET_OBJECTS:${target}>)
    if(kind STREQUAL "table")
      set_target_properties(${target}_internal PROPERTIES OMBREL_HAS_TABLE ON)
    endif()
  endif()
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})

  if(L_TEST_ONLY)
    return()
  endif()
  if(L_VERSIONED)
    if(NOT L_PACKAGE)
      set(L_PACKAGE ${target})
    endif()
    if(NOT L_DESCRIPTION)
      set(L_DESCRIPTION "Ombrel ${L_PACKAGE} library")
    endif()
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      EXPORT_NAME ${L_PACKAGE} OMBREL_PACKAGE ${L_PACKAGE} OMBREL_DESCRIPTION "${L_DESCRIPTION}")
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
    install(TARGETS ${target} EXPORT OmbrelTargets
      LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
    set_property(GLOBAL APPEND PROPERTY OMBREL_PACKAGED_LIBRARIES ${target})
  else()
    install(TARGETS ${target} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY OMBREL_SHARED_LIBRARIES "${target}|${kind}|${map}")
endfunction()

# add_resource_library(<name> <script> [SOURCES <files...>] [DEPENDS <files or targets...>]
#                      [PICTURES <manifest>] [TEST_ONLY]):
# lib<name>.so holding the compiled resource script read-only. windres compiles the script (code
# page 1252, the host's cpp as preprocessor, the script's folder and include/ on the include path,
# file names relative to the folder where the pictures are drawn); anything it says on standard
# error (warnings on duplicates and unknown escapes too) fails the build. A generated assembler
# file .incbin's the .res as OmbrelResourceImage with its size in OmbrelResourceImageSize, which
# platform/resources finds in the loaded library. SOURCES hold the library's code: its export
# table (WEP) and entry. PICTURES: the host tool resgen draws the pictures and data files that the
# manifest lists, so that no binary picture is kept in the sources. TEST_ONLY: a fixture of the
# tests, not installed.
set(OMBREL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Compiles <script> into <name>.res in the current binary folder; its path goes to <res_var>.
function(_ombrel_compile_resources name script res_var)
  cmake_parse_arguments(R "" "PICTURES" "DEPENDS" ${ARGN})
  find_program(OMBREL_WINDRES NAMES x86_64-w64-mingw32-windres windres)
  if(NOT OMBREL_WINDRES)
    message(FATAL_ERROR "windres is missing (package binutils-mingw-w64-x86-64; run tools/setup.sh)")
  endif()
  get_filename_component(script ${script} ABSOLUTE)
  get_filename_component(script_dir ${script} DIRECTORY)
  set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}_files)
  file(MAKE_DIRECTORY ${workdir})
  if(R_PICTURES)
    get_filename_component(manifest ${R_PICTURES} ABSOLUTE)
    add_custom_command(OUTPUT ${workdir}/pictures.stamp
      COMMAND resgen ${workdir} ${manifest}
      COMMAND ${CMAKE_COMMAND} -E touch ${workdir}/pictures.stamp
      DEPENDS resgen ${manifest}
      COMMENT "Drawing the pictures of ${name}"
      VERBATIM)
    list(APPEND R_DEPENDS ${workdir}/pictures.stamp)
  endif()
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
  add_custom_command(OUTPUT ${res}
    COMMAND ${CMAKE_COMMAND} -DWINDRES=${OMBREL_WINDRES} -DSCRIPT=${script} -DOUTPUT=${res}
            "-DINCLUDES=${script_dir}|${CMAKE_SOURCE_DIR}/include" -P ${OMBREL_CMAKE_DIR}/windres.cmake
    DEPENDS ${script} ${R_DEPENDS} ${OMBREL_CMAKE_DIR}/windres.cmake ${CMAKE_SOURCE_DIR}/include/ombrres.h
    WORKING_DIRECTORY ${workdir}
    COMMENT "Compiling the resources of ${name}"
    VERBATIM)
  set(${res_var} ${res} PARENT_SCOPE)
endfunction()

function(add_resource_library name script)
  cmake_parse_arguments(R "TEST_ONLY" "PICTURES" "SOURCES;DEPENDS" ${ARGN})
  _ombrel_compile_resources(${name} ${script} res PICTURES "${R_PICTURES}" DEPENDS ${R_DEPENDS})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${name}_image.S)
  file(CONFIGURE OUTPUT ${asm} CONTENT
"/* Generated: the compiled resources of lib${name}.so, read-only. */
    .section .rodata
    .balign 16
    .globl OmbrelResourceImage
    .type OmbrelResourceImage, @object
OmbrelResourceImage:
    .incbin \"${res}\"
OmbrelResourceImageEnd:
    .size OmbrelResourceImage, OmbrelResourceImageEnd - OmbrelResourceImage
    .balign 8
    .globl OmbrelResourceImageSize
    .type OmbrelResourceImageSize, @object
OmbrelResourceImageSize:
    .quad OmbrelResourceImageEnd - OmbrelResourceImage
    .size OmbrelResourceImageSize, 8
    .section .note.GNU-stack,\"\",@progbits
" @ONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${res})
  if(R_TEST_ONLY)
    set(R_TEST_ONLY TEST_ONLY)
  else()
    set(R_TEST_ONLY "")
  endif()
  ombrel_shared_library(${name} RESOURCE_IMAGE ${R_TEST_ONLY} ${asm} ${R_SOURCES})
  target_link_libraries(${name} PRIVATE ombrel_platform)
endfunction()

# ombrel_attach_resources(<program> <script> [DEPENDS <files...>] [PICTURES <manifest>]): compiles
# the script as add_resource_library does and attaches the image to the program's own module
# (platform/resources: attachProgramResources) before main runs, so that the program finds its
# resources through its instance handle. The image stays out of the dynamic symbol table.
function(ombrel_attach_resources target script)
  cmake_parse_arguments(R "" "PICTURES" "DEPENDS" ${ARGN})
  _ombrel_compile_resources(${target} ${script} res PICTURES "${R_PICTURES}" DEPENDS ${R_DEPENDS})
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT
"// Generated: attaches the compiled resources of ${target} to the program's module.
#include \"platform/resources/resources.h\"

asm(\".section .rodata\\n.balign 16\\n.hidden ombrel_program_image\\n.globl ombrel_program_image\\n\"
    \"ombrel_program_image:\\n.incbin \\\"${res}\\\"\\n.hidden ombrel_program_image_end\\n\"
    \".globl ombrel_program_image_end\\nombrel_program_image_end:\\n.previous\\n\");
extern \"C\" const unsigned char ombrel_program_image[];
extern \"C\" const unsigned char ombrel_program_image_end[];

namespace {
struct AttachResources {
    AttachResources() {
        plat::attachProgramResources(ombrel_program_image, static_cast<std::size_t>(ombrel_program_image_end - ombrel_program_image));
    }
} attachResources;
}  // namespace
" @ONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${res})
  target_sources(${target} PRIVATE ${src})
endfunction()

# ombrel_install_program(<target>): installs a program into bin/; it finds the installed
# libraries in the library directory beside bin/.
function(ombrel_install_program target)
  file(RELATIVE_PATH rel ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()

# ombrel_add_subdirectories(): adds every sub-folder of the current folder that has a
# CMakeLists.txt, so new components join without editing their parent.
function(ombrel_add_subdirectories)
  file(GLOB subdirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${subdirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Run once every folder is read: the internal libraries take the dependencies of their shared
# objects as they stand (another library of this project through its shared object, whose
# exports are all a library can call), and the packages are written.
function(_ombrel_finish)
  get_property(libs GLOBAL PROPERTY OMBREL_SHARED_LIBRARIES)
  set(listing "")
  foreach(entry ${libs})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 target)
    if(TARGET ${target}_internal)
      get_target_property(deps ${target} LINK_LIBRARIES)
      if(deps)
        set_property(TARGET ${target}_internal PROPERTY INTERFACE_LINK_LIBRARIES "${deps}")
      endif()
    endif()
    string(APPEND listing "${entry}\n")
  endforeach()
  # The shared objects an install holds, how each exports (table, list, c) and its version script.
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/ombrel-libraries.txt CONTENT "${listing}" @ONLY)

  # pkg-config files, written when installing: they name the prefix installed into (also one
  # given to cmake --install --prefix).
  set(pcdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  set(OMBREL_PC_PREFIX "@OMBREL_PC_PREFIX@")  # kept for the install step to fill in
  foreach(dir LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
      set(pc_${dir} ${CMAKE_INSTALL_${dir}})
    else()
      set(pc_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
    endif()
  endforeach()
  get_property(packaged GLOBAL PROPERTY OMBREL_PACKAGED_LIBRARIES)
  foreach(target ${packaged})
    get_target_property(package ${target} OMBREL_PACKAGE)
    get_target_property(description ${target} OMBREL_DESCRIPTION)
    get_target_property(output ${target} OUTPUT_NAME)
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    set(requires "")
    set(private "")
    foreach(dep ${deps})
      if(NOT dep)
        continue()
      elseif(TARGET ${dep} AND dep IN_LIST packaged)
        get_target_property(dep_package ${dep} OMBREL_PACKAGE)
        list(APPEND requires ombrel-${dep_package})
      elseif(NOT TARGET ${dep} AND NOT dep MATCHES "[$<>]")
        list(APPEND private -l${dep})
      endif()
    endforeach()
    list(JOIN requires ", " requires)
    list(JOIN private " " private)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/pkgconfig/ombrel-${package}.pc.in CONTENT
"prefix=@OMBREL_PC_PREFIX@
libdir=${pc_LIBDIR}
includedir=${pc_INCLUDEDIR}

Name: ombrel-${package}
Description: ${description}
Version: ${PROJECT_VERSION}
Requires: ${requires}
Libs: -L\${libdir} -l${output}
Libs.private: ${private}
Cflags: -I\${includedir}
" @ONLY)
    install(CODE "
      set(OMBREL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
      set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${pcdir}/ombrel-${package}.pc\")
      message(STATUS \"Installing: \${pc}\")
      configure_file(\"${CMAKE_BINARY_DIR}/pkgconfig/ombrel-${package}.pc.in\" \"\${pc}\" @ONLY)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")")
  endforeach()

  # The CMake package: find_package(Ombrel) gives Ombrel::<package> for each versioned library.
  if(packaged)
    set(cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/Ombrel)
    install(EXPORT OmbrelTargets NAMESPACE Ombrel:: DESTINATION ${cmakedir})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cmake/OmbrelConfig.cmake CONTENT
"# The Ombrel libraries: imported targets Ombrel::grx, Ombrel::krvapi, Ombrel::platform, ...
include(\"\${CMAKE_CURRENT_LIST_DIR}/OmbrelTargets.cmake\")
" @ONLY)
    write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/OmbrelConfigVersion.cmake
      VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
    install(FILES ${CMAKE_BINARY_DIR}/cmake/OmbrelConfig.cmake ${CMAKE_BINARY_DIR}/cmake/OmbrelConfigVersion.cmake
      DESTINATION ${cmakedir})
  endif()
endfunction()

# The public headers, under include/ombrel/ (#include <ombrel/grx.h>).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ombrel
  FILES_MATCHING PATTERN "*.h")
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _ombrel_finish)
