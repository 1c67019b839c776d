# What a Windows user gets: both programs carry a version resource with the project's version,
# and dist/ holds, beside Zvonlet.exe and fmodex.dll, our licence and the licence of everything
# linked into them; the build packs dist/ as Zvonlet-VERSION-win32.zip.
#
# The decoder libraries' texts come from scripts/build-win-deps.sh, which installs one per
# library it builds ($ZVONLET_WIN_DEPS/share/licenses/NAME/): a library added there is shipped
# with its licence without a change here.
if(NOT WIN32)
  return()
endif()

# The .rc files include the shared version block from here.
set(ZVONLET_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version_info.rc.in ${ZVONLET_RESOURCE_DIR}/zvonlet_version_info.rc @ONLY)
include_directories($<$<COMPILE_LANGUAGE:RC>:${ZVONLET_RESOURCE_DIR}>)
# windres runs the C preprocessor: its list of included files lets Ninja rebuild a resource when
# the version changes.
set(CMAKE_DEPFILE_FLAGS_RC
  "--preprocessor-arg=-MD --preprocessor-arg=-MQ<DEP_TARGET> --preprocessor-arg=-MF<DEP_FILE>")

# Each licence of licenses/ as "NAME|TEXT FILE|WHAT IT COVERS|DEBIAN SOURCE PACKAGE|VERSION|LICENCE".
set(bundled_licenses)
file(GLOB library_dirs LIST_DIRECTORIES true ${ZVONLET_WIN_DEPS}/share/licenses/*)
if(NOT library_dirs)
  message(FATAL_ERROR "No licence texts in ${ZVONLET_WIN_DEPS}/share/licenses: run scripts/build-win-deps.sh")
endif()
foreach(dir IN LISTS library_dirs)
  # "name version licence"
  file(STRINGS ${dir}/package package LIMIT_COUNT 1)
  string(REPLACE " " ";" package "${package}")
  list(GET package 0 name)
  list(GET package 1 version)
  list(GET package 2 licence)
  list(APPEND bundled_licenses "${name}|${dir}/LICENSE.txt|${name}, in fmodex.dll|${name}|${version}|${licence}")
endforeach()

# The MIDI sound bank, data beside fmodex.dll in midi/, from the freepats package the deps script
# unpacked: "name version licence" in its package file, like a library's.
include(${CMAKE_CURRENT_LIST_DIR}/midi_bank.cmake)
set(freepats ${ZVONLET_WIN_DEPS}/share/freepats)
if(NOT EXISTS ${freepats}/package)
  message(FATAL_ERROR "No MIDI sound bank in ${freepats}: run scripts/build-win-deps.sh")
endif()
zvonlet_midi_bank(${freepats} ${ZVONLET_DIST_DIR}/midi midi_bank_files)
list(TRANSFORM midi_bank_files PREPEND midi/ OUTPUT_VARIABLE packed_bank)
file(STRINGS ${freepats}/package package LIMIT_COUNT 1)
string(REPLACE " " ";" package "${package}")
list(GET package 1 version)
list(GET package 2 licence)
list(APPEND bundled_licenses "freepats|${freepats}/LICENSE.txt|the MIDI sound bank, in midi/ (data, not linked)|freepats|${version}|${licence}")

# The toolchain's runtime, linked statically into both programs, is covered by Debian's copyright
# file of the package that holds it: "NAME|PACKAGE|WHAT IT COVERS|LICENCE".
foreach(runtime IN ITEMS
    "mingw-w64|mingw-w64-i686-dev|the mingw-w64 runtime (start-up code and winpthreads), in both programs|ZPL-2.1, winpthreads MIT"
    "gcc-runtime|g++-mingw-w64-i686-posix|the GCC runtime (libgcc and libstdc++), in both programs|GPL-3 with the GCC Runtime Library Exception")
  string(REPLACE "|" ";" runtime "${runtime}")
  list(GET runtime 0 name)
  list(GET runtime 1 package)
  list(GET runtime 2 covers)
  list(GET runtime 3 licence)
  execute_process(COMMAND dpkg-query -W "-f=\${source:Package} \${source:Version}" ${package}
    OUTPUT_VARIABLE source RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT EXISTS /usr/share/doc/${package}/copyright)
    message(FATAL_ERROR "${package} is not installed: run scripts/install-deps.sh")
  endif()
  string(REPLACE " " "|" source "${source}")
  list(APPEND bundled_licenses "${name}|/usr/share/doc/${package}/copyright|${covers}|${source}|${licence}")
endforeach()

set(license_dir ${ZVONLET_DIST_DIR}/licenses)
set(license_inputs)
set(license_outputs)
set(license_copies)
set(license_table)
set(lgpl_sources)
foreach(entry IN LISTS bundled_licenses)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 text)
  list(GET entry 2 covers)
  list(GET entry 3 source_package)
  list(GET entry 4 source_version)
  list(GET entry 5 licence)
  list(APPEND license_inputs ${text})
  list(APPEND license_outputs ${license_dir}/${name}.txt)
  list(APPEND license_copies COMMAND ${CMAKE_COMMAND} -E copy ${text} ${license_dir}/${name}.txt)
  string(APPEND license_table "${name}.txt\n    ${covers}\n    ${licence}; Debian source package ${source_package} ${source_version}\n")
  if(licence MATCHES "^LGPL")
    string(APPEND lgpl_sources "    ${name}: Debian source package ${source_package}, version ${source_version}\n"
      "      (on Debian: apt-get source ${source_package}=${source_version})\n")
  endif()
endforeach()
if(NOT lgpl_sources)
  set(lgpl_sources "    none\n")
endif()
set(license_readme ${ZVONLET_RESOURCE_DIR}/licenses-README.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/licenses-README.txt.in ${license_readme} @ONLY)

set(ZVONLET_PACKAGE ${CMAKE_BINARY_DIR}/Zvonlet-${PROJECT_VERSION}-win32.zip)
set(dist_extras ${ZVONLET_DIST_DIR}/LICENSE.txt ${license_dir}/README.txt ${license_outputs})
list(TRANSFORM dist_extras REPLACE "^${ZVONLET_DIST_DIR}/" "" OUTPUT_VARIABLE packed_extras)
# licenses/ is made again from scratch, so that a licence whose library is gone leaves no file.
add_custom_command(OUTPUT ${ZVONLET_PACKAGE} ${dist_extras}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${license_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${license_dir}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${ZVONLET_DIST_DIR}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${license_readme} ${license_dir}/README.txt
  ${license_copies}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${ZVONLET_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E chdir ${ZVONLET_DIST_DIR} ${CMAKE_COMMAND} -E tar cf ${ZVONLET_PACKAGE} --format=zip --
    $<TARGET_FILE_NAME:Zvonlet> $<TARGET_FILE_NAME:fmodex> ${packed_extras} ${packed_bank}
  DEPENDS Zvonlet fmodex ${CMAKE_SOURCE_DIR}/LICENSE ${license_readme} ${license_inputs}
  COMMENT "Packing dist/ as ${ZVONLET_PACKAGE}"
  VERBATIM)

# The installer of the same files, Zvonlet-VERSION-setup.exe, made by NSIS (installer/zvonlet.nsi).
find_program(ZVONLET_MAKENSIS makensis)
if(NOT ZVONLET_MAKENSIS)
  message(FATAL_ERROR "makensis (Debian package nsis) is not installed: run scripts/install-deps.sh")
endif()
set(ZVONLET_INSTALLER ${CMAKE_BINARY_DIR}/Zvonlet-${PROJECT_VERSION}-setup.exe)
# The uninstaller deletes each licence file by name: the ones this build puts in licenses/.
set(installer_license_list ${ZVONLET_RESOURCE_DIR}/installer-licenses.nsh)
set(license_deletes "")
foreach(file IN LISTS license_outputs ITEMS ${license_dir}/README.txt)
  get_filename_component(name ${file} NAME)
  string(APPEND license_deletes "Delete \"$INSTDIR\\licenses\\${name}\"\n")
endforeach()
file(WRITE ${installer_license_list}.new "${license_deletes}")
file(COPY_FILE ${installer_license_list}.new ${installer_license_list} ONLY_IF_DIFFERENT)
# The MIDI bank's files, installed and deleted by name, then its folders removed (deepest first).
set(installer_bank_install ${ZVONLET_RESOURCE_DIR}/installer-midi-install.nsh)
set(installer_bank_delete ${ZVONLET_RESOURCE_DIR}/installer-midi-delete.nsh)
set(bank_installs "")
set(bank_deletes "")
set(bank_folders "")
foreach(file IN LISTS midi_bank_files)
  get_filename_component(folder ${file} DIRECTORY)
  string(REPLACE "/" "\\" windows_file "midi/${file}")
  string(REPLACE "/" "\\" windows_folder "midi/${folder}")
  string(REGEX REPLACE "\\\\$" "" windows_folder "${windows_folder}")
  string(APPEND bank_installs "SetOutPath \"$INSTDIR\\${windows_folder}\"\nFile \"${ZVONLET_DIST_DIR}/midi/${file}\"\n")
  string(APPEND bank_deletes "Delete \"$INSTDIR\\${windows_file}\"\n")
  list(APPEND bank_folders "${windows_folder}")
endforeach()
list(REMOVE_DUPLICATES bank_folders)
list(SORT bank_folders ORDER DESCENDING)
foreach(folder IN LISTS bank_folders)
  string(APPEND bank_deletes "RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
file(WRITE ${installer_bank_install}.new "${bank_installs}SetOutPath \"$INSTDIR\"\n")
file(COPY_FILE ${installer_bank_install}.new ${installer_bank_install} ONLY_IF_DIFFERENT)
file(WRITE ${installer_bank_delete}.new "${bank_deletes}")
file(COPY_FILE ${installer_bank_delete}.new ${installer_bank_delete} ONLY_IF_DIFFERENT)
add_custom_command(OUTPUT ${ZVONLET_INSTALLER}
  COMMAND ${ZVONLET_MAKENSIS} -V2 -NOCD
    -DVERSION=${PROJECT_VERSION} -DDIST_DIR=${ZVONLET_DIST_DIR} -DICON=${CMAKE_SOURCE_DIR}/app/zvonlet.ico
    -DOUTFILE=${ZVONLET_INSTALLER} -DLICENSE_LIST=${installer_license_list}
    -DMIDI_INSTALL_LIST=${installer_bank_install} -DMIDI_DELETE_LIST=${installer_bank_delete}
    ${CMAKE_SOURCE_DIR}/installer/zvonlet.nsi
  DEPENDS ${ZVONLET_PACKAGE} ${CMAKE_SOURCE_DIR}/installer/zvonlet.nsi ${installer_license_list}
    ${installer_bank_install} ${installer_bank_delete}
  COMMENT "Making the installer ${ZVONLET_INSTALLER}"
  VERBATIM)
add_custom_target(distribution ALL DEPENDS ${ZVONLET_PACKAGE} ${ZVONLET_INSTALLER})

# The shipped files, inspected natively.
add_test(NAME dist_files COMMAND /usr/bin/python3 -m unittest -v test_dist_files
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/dist)
set_tests_properties(dist_files PROPERTIES LABELS dist ENVIRONMENT
  "ZVONLET_DIST_DIR=${ZVONLET_DIST_DIR};ZVONLET_PACKAGE=${ZVONLET_PACKAGE};ZVONLET_INSTALLER=${ZVONLET_INSTALLER};ZVONLET_VERSION=${PROJECT_VERSION};PYTHONDONTWRITEBYTECODE=1")
