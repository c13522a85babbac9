# blendmix_bundled_highway(<sources> <result>): Highway built from the pinned Debian source
# packages in <sources> (highway_*.orig.tar.gz and highway_*.debian.tar.xz, as
# scripts/static_deps.sh --fetch leaves them in build/deps/src and the sdist carries them), the
# way scripts/static_deps_cmake.py builds the wheels' Highway: Debian's patch series applied,
# the library alone, static and with hidden symbols, installed into the build tree. Sets
# <result> to its package directory (for hwy_DIR), or to "" with the reason in
# BLENDMIX_BUNDLED_HIGHWAY_WHY when the sources are not there or not the pinned ones. Built once
# per build tree, at configure time, so that find_package sees an ordinary installed Highway.
function(blendmix_bundled_highway sources result)
  set(${result} "" PARENT_SCOPE)
  file(GLOB orig "${sources}/highway_*.orig.tar.gz")
  file(GLOB debian "${sources}/highway_*.debian.tar.xz")
  list(LENGTH orig n_orig)
  list(LENGTH debian n_debian)
  if(NOT n_orig EQUAL 1 OR NOT n_debian EQUAL 1)
    set(BLENDMIX_BUNDLED_HIGHWAY_WHY "no pinned Highway source in ${sources}" PARENT_SCOPE)
    return()
  endif()
  # The pins are scripts/static_deps.sh's: a source package of another release is not used.
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/scripts/static_deps.sh" pin_lines
       REGEX "^ *\"highway_[^ ]+ [0-9a-f]+\"$")
  set(pins "")
  foreach(line IN LISTS pin_lines)
    string(STRIP "${line}" line)
    list(APPEND pins "${line}")
  endforeach()
  foreach(file IN LISTS orig debian)
    get_filename_component(name "${file}" NAME)
    file(SHA256 "${file}" digest)
    if(NOT "\"${name} ${digest}\"" IN_LIST pins)
      set(BLENDMIX_BUNDLED_HIGHWAY_WHY "${file} is not the pinned source (scripts/static_deps.sh)"
          PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_filename_component(orig_name "${orig}" NAME)
  string(REGEX REPLACE "^highway_([0-9.]+)\\.orig\\.tar\\.gz$" "\\1" version "${orig_name}")

  set(root "${CMAKE_CURRENT_BINARY_DIR}/bundled-highway")
  set(prefix "${root}/prefix")
  file(SHA256 "${orig}" orig_digest)
  file(SHA256 "${debian}" debian_digest)
  set(stamp "${orig_digest} ${debian_digest} ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS}")
  if(EXISTS "${root}/stamp")
    file(READ "${root}/stamp" built)
    if(built STREQUAL stamp AND EXISTS "${prefix}/lib/cmake/hwy")
      set(${result} "${prefix}/lib/cmake/hwy" PARENT_SCOPE)
      set(BLENDMIX_BUNDLED_HIGHWAY_VERSION "${version}" PARENT_SCOPE)
      return()
    endif()
  endif()
  message(STATUS "Highway ${version}: building the pinned source (${sources}) into ${prefix}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${root}/unpack")
  file(ARCHIVE_EXTRACT INPUT "${orig}" DESTINATION "${root}/unpack")
  file(GLOB top LIST_DIRECTORIES true "${root}/unpack/*")
  set(src "${root}/src")
  file(RENAME "${top}" "${src}")
  file(ARCHIVE_EXTRACT INPUT "${debian}" DESTINATION "${src}")
  # Debian's series in order. git apply outside any repository (the ceiling keeps git from
  # the tree around it) is a patch(1) that every host with git has; else patch(1) itself.
  find_program(BLENDMIX_GIT git)
  find_program(BLENDMIX_PATCH patch)
  file(STRINGS "${src}/debian/patches/series" series)
  foreach(line IN LISTS series)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" patch)
    if(patch STREQUAL "")
      continue()
    endif()
    if(BLENDMIX_GIT)
      set(apply ${CMAKE_COMMAND} -E env "GIT_CEILING_DIRECTORIES=${root}" ${BLENDMIX_GIT}
          -c core.autocrlf=false apply -p1 --whitespace=nowarn "debian/patches/${patch}")
    elseif(BLENDMIX_PATCH)
      set(apply ${BLENDMIX_PATCH} -p1 -i "debian/patches/${patch}")
    else()
      set(BLENDMIX_BUNDLED_HIGHWAY_WHY "neither git nor patch found to apply Debian's patches"
          PARENT_SCOPE)
      return()
    endif()
    execute_process(COMMAND ${apply} WORKING_DIRECTORY "${src}" RESULT_VARIABLE failed
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      message(FATAL_ERROR "Highway ${version}: ${patch} does not apply: ${out}")
    endif()
  endforeach()

  set(args -S "${src}" -B "${root}/build" -G "${CMAKE_GENERATOR}" -Wno-dev
      "-DCMAKE_BUILD_TYPE=Release" "-DCMAKE_INSTALL_PREFIX=${prefix}" "-DCMAKE_INSTALL_LIBDIR=lib"
      "-DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}" "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}"
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_CXX_VISIBILITY_PRESET=hidden
      -DCMAKE_VISIBILITY_INLINES_HIDDEN=ON -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
      -DHWY_ENABLE_CONTRIB=OFF -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_TESTS=OFF)
  foreach(var CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET
              CMAKE_OSX_ARCHITECTURES CMAKE_OSX_DEPLOYMENT_TARGET CMAKE_MSVC_RUNTIME_LIBRARY
              CMAKE_C_COMPILER)
    if(${var})
      list(APPEND args "-D${var}=${${var}}")
    endif()
  endforeach()
  include(ProcessorCount)
  ProcessorCount(cpus)
  if(cpus EQUAL 0 OR cpus GREATER 6)
    set(cpus 6)
  endif()
  foreach(step "${args}" "--build;${root}/build;--config;Release;-j;${cpus}"
               "--install;${root}/build;--config;Release")
    execute_process(COMMAND ${CMAKE_COMMAND} ${step} RESULT_VARIABLE failed
                    OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
      string(LENGTH "${out}" length)
      if(length GREATER 3000)
        math(EXPR from "${length} - 3000")
        string(SUBSTRING "${out}" ${from} -1 out)
      endif()
      message(FATAL_ERROR "Highway ${version} from the pinned source: cmake ${step} failed:\n${out}")
    endif()
  endforeach()
  file(WRITE "${root}/stamp" "${stamp}")
  set(${result} "${prefix}/lib/cmake/hwy" PARENT_SCOPE)
  set(BLENDMIX_BUNDLED_HIGHWAY_VERSION "${version}" PARENT_SCOPE)
endfunction()
