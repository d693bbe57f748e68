# Writes the icon font's codepoints file ("name hex" per line) from the icon map of the icon
# font package's SCSS variables: cmake -DSCSS=... -DOUT=... -P icon_codepoints.cmake
file(STRINGS "${SCSS}" lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
set(out "")
foreach(line IN LISTS lines)
  if(line MATCHES "\"([a-z0-9_]+)\": ([0-9a-f]+)")
    string(APPEND out "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
if(out STREQUAL "")
  message(FATAL_ERROR "${SCSS} lists no icon")
endif()
file(WRITE "${OUT}.tmp" "${out}")
file(RENAME "${OUT}.tmp" "${OUT}")
