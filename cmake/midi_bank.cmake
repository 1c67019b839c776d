# The MIDI synthesizer's sound bank, laid out in a folder: freepats' GUS patches (Debian package
# freepats) and bank.cfg naming them. bank.cfg is freepats' own timidity.cfg mapping of the
# General MIDI programs and drums with its absolute "dir" line left out: the synthesizer looks for
# the patches beside the configuration, wherever the folder is.
#
# zvonlet_midi_bank(ROOT FOLDER FILES_VAR): ROOT holds freepats' files as the package installs
# them (etc/timidity/freepats.cfg, usr/share/midi/freepats/); FOLDER receives the bank; FILES_VAR
# is set to the bank's files, relative to FOLDER.
function(zvonlet_midi_bank root folder files_var)
  set(mapping ${root}/etc/timidity/freepats.cfg)
  set(patches ${root}/usr/share/midi/freepats)
  if(NOT EXISTS ${mapping})
    message(FATAL_ERROR "freepats is not in ${root}: run scripts/install-deps.sh (or scripts/build-win-deps.sh)")
  endif()
  file(STRINGS ${mapping} lines)
  set(config "# Zvonlet's MIDI sound bank: freepats (see licenses/freepats.txt), its own mapping of the\n")
  string(APPEND config "# General MIDI programs and drums to its patches, beside this file.\n")
  set(files bank.cfg)
  foreach(line IN LISTS lines)
    if(line MATCHES "^dir ")
      continue()
    endif()
    string(APPEND config "${line}\n")
    if(line MATCHES "^[ \t]*[0-9]+[ \t]+([^ \t]+\\.pat)")
      list(APPEND files ${CMAKE_MATCH_1})
      configure_file(${patches}/${CMAKE_MATCH_1} ${folder}/${CMAKE_MATCH_1} COPYONLY)
    endif()
  endforeach()
  file(WRITE ${folder}/bank.cfg.new "${config}")
  file(COPY_FILE ${folder}/bank.cfg.new ${folder}/bank.cfg ONLY_IF_DIFFERENT)
  file(REMOVE ${folder}/bank.cfg.new)
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()
