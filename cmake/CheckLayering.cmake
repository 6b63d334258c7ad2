# cmake -DSOURCE_DIR=<top> -P CheckLayering.cmake
#
# Fails when a folder includes a header of a folder listed after it in the top
# CMakeLists.txt (the order its libraries are added in), or when the engine includes
# anything above the libraries it is built on. A header is owned by the folder whose
# include/<prefix>/ holds it; includes without such a prefix are not looked at.

cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

# The folder order, read from the top CMakeLists' foreach over the folders.
file(READ ${SOURCE_DIR}/CMakeLists.txt top)
string(REGEX MATCH "foreach\\(dir([^)]*)\\)" list_text "${top}")
string(REGEX REPLACE "[ \t\r\n]+" ";" folders "${CMAKE_MATCH_1}")
list(REMOVE_ITEM folders "")
list(APPEND folders fuzz)  # added last, when the fuzzers are built
# The engine sits inside zorta/ but is built before the libraries it must not reach:
# it is checked as a folder of its own, right after the effects it uses.
list(FIND folders orvane-fx fx_at)
if(fx_at LESS 0)
  message(FATAL_ERROR "orvane-fx is not in the folder list")
endif()
math(EXPR engine_at "${fx_at} + 1")
list(INSERT folders ${engine_at} zorta/engine)

# Which folder owns each include prefix.
set(prefixes "")
foreach(dir IN LISTS folders)
  file(GLOB subs LIST_DIRECTORIES true ${SOURCE_DIR}/${dir}/include/*)
  foreach(sub IN LISTS subs)
    if(IS_DIRECTORY ${sub})
      get_filename_component(prefix ${sub} NAME)
      set(owner_${prefix} ${dir})
      list(APPEND prefixes ${prefix})
    endif()
  endforeach()
endforeach()

set(faults 0)
list(LENGTH folders count)
foreach(dir IN LISTS folders)
  list(FIND folders ${dir} rank)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${dir}/*.hpp ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.inl
       ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.c)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
    # A file in a folder of its own (the engine inside zorta/) is checked there.
    if(NOT dir STREQUAL "zorta/engine" AND rel MATCHES "^zorta/engine/")
      continue()
    endif()
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX MATCH "[<\"]([^>\"/]+)/" _ "${line}")
      set(prefix ${CMAKE_MATCH_1})
      if(NOT DEFINED owner_${prefix})
        continue()
      endif()
      list(FIND folders ${owner_${prefix}} owner_rank)
      if(owner_rank GREATER rank)
        string(STRIP "${line}" shown)
        message(SEND_ERROR "${rel}: ${shown}: ${dir} uses ${owner_${prefix}}, which comes after it")
        math(EXPR faults "${faults} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) against the folder order")
endif()
message(STATUS "Includes follow the folder order: ${folders}")
