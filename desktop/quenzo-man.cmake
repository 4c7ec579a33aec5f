# Writes the manual page quenzo.1 from the program's own help text, so that
# the page lists the options the program has.
#   cmake -DPROGRAM=<quenzo> -DVERSION=<x.y.z> -DOUTPUT=<quenzo.1> -DHOME_DIR=<folder> -P quenzo-man.cmake
# HOME_DIR: an empty folder for the program's configuration and cache, so
# that the page does not depend on whoever builds it.

cmake_minimum_required(VERSION 3.25)

foreach(_var PROGRAM VERSION OUTPUT HOME_DIR)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "quenzo-man.cmake needs -D${_var}=...")
  endif()
endforeach()

file(REMOVE_RECURSE "${HOME_DIR}")
file(MAKE_DIRECTORY "${HOME_DIR}")
set(ENV{HOME} "${HOME_DIR}")
set(ENV{XDG_CONFIG_HOME} "${HOME_DIR}/config")
set(ENV{XDG_DATA_HOME} "${HOME_DIR}/data")
set(ENV{XDG_CACHE_HOME} "${HOME_DIR}/cache")
set(ENV{TMPDIR} "${HOME_DIR}")
set(ENV{LANGUAGE} "")
set(ENV{LC_ALL} "C.UTF-8")
# A sanitized build's program runs here too; what it leaves unfreed at exit
# is for the tests to judge, not for the build.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
execute_process(COMMAND "${PROGRAM}" --help
                OUTPUT_VARIABLE _help ERROR_VARIABLE _err RESULT_VARIABLE _status)
if(NOT _status EQUAL 0 OR _help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${_status}): ${_err}")
endif()

# Text for roff: backslashes kept, hyphens of options not broken, a line
# that begins with a dot or quote not taken for a request.
function(_roff out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  if(text MATCHES "^[.']")
    set(text "\\&${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REPLACE ";" "\\;" _help "${_help}")
string(REPLACE "\n" ";" _lines "${_help}")

set(_synopsis "")
set(_arguments "")
set(_options "")
set(_state usage)
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^Try ")
    break()
  endif()
  if(_state STREQUAL "usage")
    if(_line MATCHES "^ *(usage|or): (quenzo.*)$")
      _roff(_text "${CMAKE_MATCH_2}")
      string(APPEND _synopsis "${_text}\n.br\n")
    elseif(_line STREQUAL "")
      set(_state arguments)
    endif()
  elseif(_state STREQUAL "arguments")
    if(_line MATCHES "^([A-Z_]+) (.*)$")
      _roff(_text "${CMAKE_MATCH_2}")
      string(APPEND _arguments ".TP\n.I ${CMAKE_MATCH_1}\n${_text}\n")
    elseif(_line MATCHES ":$")
      set(_state options)
    endif()
  endif()
  if(_state STREQUAL "options")
    if(_line MATCHES "^([^ ].*):$")
      _roff(_text "${CMAKE_MATCH_1}")
      string(APPEND _options ".SS ${_text}\n")
    elseif(_line MATCHES "^  (-[^ ,]*(, -[^ ]*)?) +(.*)$")
      _roff(_name "${CMAKE_MATCH_1}")
      _roff(_text "${CMAKE_MATCH_3}")
      string(APPEND _options ".TP\n.B ${_name}\n${_text}\n")
    elseif(_line MATCHES "^ +(.*)$")
      # The rest of the option above.
      _roff(_text "${CMAKE_MATCH_1}")
      string(APPEND _options "${_text}\n")
    endif()
  endif()
endforeach()
if(_synopsis STREQUAL "" OR _options STREQUAL "")
  message(FATAL_ERROR "The help text of ${PROGRAM} was not understood:\n${_help}")
endif()

file(WRITE "${OUTPUT}" ".TH QUENZO 1 \"\" \"quenzo ${VERSION}\" \"User Commands\"
.SH NAME
quenzo \\- desktop wiki: notebooks of linked plain\\-text pages
.SH SYNOPSIS
.nf
${_synopsis}.fi
.SH DESCRIPTION
Quenzo keeps a notebook as a folder of plain\\-text pages in a wiki markup
or in Markdown, one file per page and one folder per page for its
sub\\-pages and attachments; an index of the pages, links and tags is kept
as a cache.
.PP
Without a command,
.B quenzo
opens the notebook in the editor: the notebook named on the command line,
else the default notebook, else the notebook chooser.
Only one editor process runs per desktop session: a second start hands its
command line to the running one, unless
.B \\-\\-non\\-unique
or
.B \\-\\-standalone
is given.
With a command it works without a window: it exports, imports, searches,
indexes or converts a notebook, or serves it over HTTP.
${_arguments}.SH OPTIONS
${_options}.SH EXIT STATUS
0 on success, 1 when the command failed or the command line was wrong;
the reason is printed on standard error.
.SH ENVIRONMENT
.TP
.BR XDG_CONFIG_HOME ,\\ XDG_CONFIG_DIRS
Folders of the configuration files (\\fBpreferences.conf\\fR,
\\fBstyle.conf\\fR, \\fBnotebooks.list\\fR, ...), in a \\fBquenzo\\fR
sub\\-folder.
.TP
.BR XDG_DATA_HOME ,\\ XDG_DATA_DIRS
Folders of templates, icons and other data files, in a \\fBquenzo\\fR
sub\\-folder.
.TP
.B XDG_CACHE_HOME
The index and window state of notebooks that are not shared.
.TP
.B TEXTDOMAINDIR
Folder of message catalogs used when the installation has none.
.SH FILES
.TP
.I ~/.config/quenzo/preferences.conf
The preferences.
.TP
.I ~/.config/quenzo/notebooks.list
The known notebooks and the default one.
.TP
.I notebook.quenzo
The configuration file in the folder of every notebook.
.SH SEE ALSO
The user manual:
.B quenzo \\-\\-manual
")
