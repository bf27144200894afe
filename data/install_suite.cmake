# Installs the suite, run by `cmake --install` (make install) and by CPack.
# The folders are read at install time, so that one build serves every
# layout: RP_PROGRAM_DIR (the programs, side by side as in a portable folder),
# RP_DATA_DIR (desktop entries, icons, man page), RP_BIN_DIR (a link to
# pelorin-cli); unset, they are the package's /opt/pelorin-suite, /usr/share
# and /usr/bin. DESTDIR is honoured. Without DESTDIR the files and the folders
# made for them are listed in RP_PROGRAM_DIR/install-manifest.txt, which
# uninstall_suite.cmake reads.
#
# Given by the caller: RP_PROGRAMS (built programs), RP_DATA_SOURCE (this
# folder), RP_MAN_PAGE (the gzipped man page).

function(rp_folder_from_env out name default)
  if(DEFINED ENV{${name}} AND NOT "$ENV{${name}}" STREQUAL "")
    set(dir "$ENV{${name}}")
  else()
    set(dir "${default}")
  endif()
  if(NOT IS_ABSOLUTE "${dir}")
    message(FATAL_ERROR "${name} must be an absolute folder, not '${dir}'")
  endif()
  string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The package's layout is a system-wide install: its folder holds the marker
# that keeps every user's settings in their own ~/.config, root's too.
if(DEFINED ENV{RP_PROGRAM_DIR} AND NOT "$ENV{RP_PROGRAM_DIR}" STREQUAL "")
  set(system_install OFF)
else()
  set(system_install ON)
endif()
rp_folder_from_env(program_dir RP_PROGRAM_DIR /opt/pelorin-suite)
rp_folder_from_env(data_dir RP_DATA_DIR /usr/share)
rp_folder_from_env(bin_dir RP_BIN_DIR /usr/bin)
set(destdir "$ENV{DESTDIR}")
set(installed_files)
set(made_folders)
set(manifest "${program_dir}/install-manifest.txt")
if(destdir STREQUAL "" AND EXISTS "${manifest}")
  # Installed over an earlier install: the folders that one made are still ours.
  file(STRINGS "${manifest}" earlier REGEX "^folder ")
  foreach(line IN LISTS earlier)
    string(REGEX REPLACE "^folder " "" line "${line}")
    list(APPEND made_folders "${line}")
  endforeach()
endif()

# Notes each folder above `dir` (and `dir` itself) that is missing, outermost first.
function(rp_note_missing_folders dir)
  set(missing)
  set(d "${dir}")
  while(NOT d STREQUAL "/" AND NOT EXISTS "${destdir}${d}" AND NOT IS_SYMLINK "${destdir}${d}")
    list(PREPEND missing "${d}")
    get_filename_component(d "${d}" DIRECTORY)
  endwhile()
  set(made ${made_folders})
  foreach(m IN LISTS missing)
    list(APPEND made "${m}")
    file(MAKE_DIRECTORY "${destdir}${m}")
  endforeach()
  set(made_folders ${made} PARENT_SCOPE)
endfunction()

macro(rp_install_file source dir)
  rp_note_missing_folders("${dir}")
  # file(INSTALL) puts DESTDIR in front of the folder itself.
  file(INSTALL DESTINATION "${dir}" TYPE FILE FILES "${source}" ${ARGN})
  get_filename_component(_name "${source}" NAME)
  list(APPEND installed_files "${dir}/${_name}")
endmacro()

# A value of Exec: a path with reserved characters goes in double quotes with
# ", `, $ and \ escaped; then the value's own escaping of \ and the field code's %.
function(rp_exec_argument out path)
  if(path MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
    set(arg "${path}")
  else()
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" arg "${path}")
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "\\" "\\\\" arg "${arg}")
  string(REPLACE "%" "%%" arg "${arg}")
  set(${out} "${arg}" PARENT_SCOPE)
endfunction()

foreach(program IN LISTS RP_PROGRAMS)
  rp_install_file("${program}" "${program_dir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

if(system_install)
  rp_note_missing_folders("${program_dir}")
  file(WRITE "${destdir}${program_dir}/system-install"
       "Installed system-wide: the settings are kept in each user's ~/.config/pelorin-suite.\n")
  list(APPEND installed_files "${program_dir}/system-install")
endif()

# pelorin-cli on the search path, for scripts and cron lines.
rp_note_missing_folders("${bin_dir}")
file(CREATE_LINK "${program_dir}/pelorin-cli" "${destdir}${bin_dir}/pelorin-cli" SYMBOLIC)
list(APPEND installed_files "${bin_dir}/pelorin-cli")

# A desktop entry is named as its program, the name the program gives itself
# (its desktop file name, the window's class), so that the desktop matches
# the running window to its entry and icon.
foreach(entry pelorin:pelmak vardix:Vardix ostrum:Ostrum)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 program)
  file(READ "${RP_DATA_SOURCE}/desktop/${program}.desktop.in" text)
  rp_exec_argument(exec "${program_dir}/${program}")
  string(REPLACE "\\" "\\\\" tryexec "${program_dir}/${program}")
  string(REPLACE "@EXEC@" "${exec}" text "${text}")
  string(REPLACE "@TRYEXEC@" "${tryexec}" text "${text}")
  set(dir "${data_dir}/applications")
  rp_note_missing_folders("${dir}")
  message(STATUS "Installing: ${destdir}${dir}/${program}.desktop")
  file(WRITE "${destdir}${dir}/${program}.desktop" "${text}")
  list(APPEND installed_files "${dir}/${program}.desktop")

  foreach(size 16 24 32 48 64 128 256)
    rp_install_file("${RP_DATA_SOURCE}/icons/hicolor/${size}x${size}/apps/${name}.png"
      "${data_dir}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  rp_install_file("${RP_DATA_SOURCE}/icons/hicolor/scalable/apps/${name}.svg" "${data_dir}/icons/hicolor/scalable/apps")
endforeach()

rp_install_file("${RP_MAN_PAGE}" "${data_dir}/man/man1")

if(destdir STREQUAL "")
  set(lines "# Written by make install; make uninstall removes these files, then these folders where empty.\n")
  foreach(f IN LISTS installed_files)
    string(APPEND lines "file ${f}\n")
  endforeach()
  foreach(d IN LISTS made_folders)
    string(APPEND lines "folder ${d}\n")
  endforeach()
  file(WRITE "${manifest}" "${lines}")
endif()
