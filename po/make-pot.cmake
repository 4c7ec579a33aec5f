# Writes the message template quenzo.pot from the sources named in POTFILES.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<quenzo.pot> -DWORK_DIR=<scratch folder>
#         -DXGETTEXT=<xgettext> -DVERSION=<x.y.z> -P make-pot.cmake
#
# Texts are marked by the calls tr("..."), ntr("...", "...", n) and
# tr_noop("..."). The action tables give labels and tooltips as fields
# (.label = "...", .tooltip = "..."), which the actions translate where they
# are shown; xgettext knows calls only, so those fields are read from copies
# of the files in which they are wrapped in tr_noop() on the same line (the
# template then points to the real file and line).

cmake_minimum_required(VERSION 3.25)

foreach(_var SOURCE_DIR OUTPUT WORK_DIR XGETTEXT VERSION)
  if(NOT DEFINED ${_var})
    message(FATAL_ERROR "make-pot.cmake needs -D${_var}=...")
  endif()
endforeach()

set(_marker_pattern "[^A-Za-z0-9_](tr|ntr|tr_noop)\\(\"|\\.(label|tooltip) = \"")
set(_field_pattern "\\.(label|tooltip) = (\"([^\"\\\\]|\\\\.)*\")")

file(STRINGS "${SOURCE_DIR}/po/POTFILES" _listed REGEX "^[^#]")
list(TRANSFORM _listed STRIP)
list(REMOVE_ITEM _listed "")

# A file with marked texts that the list forgot still goes into the
# template; the warning asks for the list to be completed.
file(GLOB_RECURSE _sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
list(SORT _sources)
set(_files ${_listed})
foreach(_file IN LISTS _sources)
  if(_file IN_LIST _listed)
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${_file}" _text)
  if(_text MATCHES "${_marker_pattern}")
    message(WARNING "${_file} has texts to translate but is not in po/POTFILES")
    list(APPEND _files "${_file}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
foreach(_file IN LISTS _files)
  if(NOT EXISTS "${SOURCE_DIR}/${_file}")
    message(FATAL_ERROR "po/POTFILES names ${_file}, which does not exist")
  endif()
  file(READ "${SOURCE_DIR}/${_file}" _text)
  if(_text MATCHES "${_field_pattern}")
    string(REGEX REPLACE "${_field_pattern}" ".\\1 = tr_noop(\\2)" _text "${_text}")
    file(WRITE "${WORK_DIR}/${_file}" "${_text}")
  endif()
endforeach()

list(JOIN _files "\n" _list_text)
file(WRITE "${WORK_DIR}/files.list" "${_list_text}\n")
execute_process(
  COMMAND "${XGETTEXT}" --language=C++ --from-code=UTF-8
          # Only the project's own markers.
          --keyword --keyword=tr --keyword=ntr:1,2 --keyword=tr_noop
          --keyword=radio_option:2 --keyword=radio_action:3
          --add-comments=TRANSLATORS: --package-name=quenzo "--package-version=${VERSION}"
          "--copyright-holder=The Quenzo developers"
          "--directory=${WORK_DIR}" "--directory=${SOURCE_DIR}" "--files-from=${WORK_DIR}/files.list"
          "--output=${OUTPUT}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${_status})")
endif()
