# Writes the Debian package's copyright file, in the machine-readable
# format, from the licence at the root: the one text of the licence.
#   cmake -DLICENSE=<LICENSE> -DOUTPUT=<copyright> -P copyright.cmake
cmake_policy(SET CMP0007 NEW)  # empty lines are kept as list elements
file(READ ${LICENSE} licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE ";" "\\;" licence "${licence}")
string(REPLACE "\n" ";" lines "${licence}")
# The first line names the licence and the third holds the notice; the
# licence's text proper starts at its fifth line.
list(GET lines 2 notice)
string(REGEX REPLACE "^Copyright \\(c\\) " "" holders "${notice}")
list(SUBLIST lines 4 -1 text)
set(body "")
foreach(line IN LISTS text)
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: korvex\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holders}\n"
  "License: Expat\n"
  "${body}")
