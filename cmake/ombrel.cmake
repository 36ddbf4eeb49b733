# Helpers shared by every component folder.

# ombrel_sources(<var> <dir>): every .cpp/.c below <dir>, re-globbed when files are added.
function(ombrel_sources var dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# ombrel_add_tests(LIBS <libs...> [DIR <dir>]): one GoogleTest program per *_test.cpp below DIR
# (default: the current folder), each registered with CTest case by case.
function(ombrel_add_tests)
  cmake_parse_arguments(T "" "DIR" "LIBS" ${ARGN})
  if(NOT T_DIR)
    set(T_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${T_DIR}/*_test.cpp)
  foreach(src ${tests})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${src})
    string(REGEX REPLACE "[/.]" "_" name ${rel})
    string(REGEX REPLACE "_cpp$" "" name ${name})
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testsupport GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE
      OMBREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" OMBREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "OMBREL_LIBDIR=${CMAKE_BINARY_DIR}/lib;OMBREL_BINDIR=${CMAKE_BINARY_DIR}/bin")
  endforeach()
endfunction()

# ombrel_export_library(<target>): a deliverable shared object named lib<target>.so in build/lib.
function(ombrel_shared_library target)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target})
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
