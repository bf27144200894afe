# Installs the suite, run by `cmake --install` (make install) and by CPack.
# The folders are read at install time, so that one build serves every
# layout: RP_PROGRAM_DIR (the programs, side by side as in a portable folder),
# RP_DATA_DIR (desktop entries, AppStream metadata, icons, man pages, shell
# completions), RP_BIN_DIR (a link to pelorin-cli). Unset, they are the
# package's /usr/libexec/pelorin-suite, /usr/share and /usr/bin, and the install is
# the package's: programs stripped, a relative link, the marker of a
# system-wide install, copyright and changelog. DESTDIR is honoured. Without
# DESTDIR the files and the folders made for them are listed in
# RP_PROGRAM_DIR/install-manifest.txt, which uninstall_suite.cmake reads.
#
# Given by the caller: RP_PROGRAMS (built programs), RP_DATA_SOURCE (this
# folder), RP_STRIP (the strip program), RP_CLI_LOCALE (pelorin-cli's
# message catalogues, LANGUAGE/LC_MESSAGES/pelorin-cli.mo, each installed).
#
# Picked up as they are found in this folder: man/NAME.N (a man page of
# section N), man/LANG/NAME.N (its translation); completion/NAME.bash,
# completion/NAME.zsh (or _NAME), completion/NAME.fish.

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
rp_folder_from_env(program_dir RP_PROGRAM_DIR /usr/libexec/pelorin-suite)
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

# A file installed gzipped (gzip -9n, as Debian wants man pages and changelogs).
function(rp_install_filtered source dir name)
  rp_note_missing_folders("${dir}")
  message(STATUS "Installing: ${destdir}${dir}/${name}")
  execute_process(COMMAND gzip -9 -n -c "${source}" OUTPUT_FILE "${destdir}${dir}/${name}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot write ${destdir}${dir}/${name}")
  endif()
  set(made_folders ${made_folders} PARENT_SCOPE)
  set(installed_files ${installed_files} "${dir}/${name}" PARENT_SCOPE)
endfunction()

foreach(program IN LISTS RP_PROGRAMS)
  rp_install_file("${program}" "${program_dir}"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  if(system_install)
    # As Debian's own packages are stripped (dh_strip).
    get_filename_component(name "${program}" NAME)
    execute_process(COMMAND "${RP_STRIP}" --remove-section=.comment --remove-section=.note
                            "${destdir}${program_dir}/${name}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${destdir}${program_dir}/${name}")
    endif()
  endif()
endforeach()

if(system_install)
  rp_note_missing_folders("${program_dir}")
  file(WRITE "${destdir}${program_dir}/system-install"
       "Installed system-wide: the settings are kept in each user's ~/.config/pelorin-suite.\n")
  list(APPEND installed_files "${program_dir}/system-install")
endif()

# pelorin-cli's messages in other languages: where gettext looks by default in
# a system install, beside the program (as in the build tree) in a portable one.
if(system_install)
  set(locale_dir "${data_dir}/locale")
else()
  set(locale_dir "${program_dir}/locale")
endif()
set(catalogues)
if(RP_CLI_LOCALE)
  file(GLOB catalogues RELATIVE "${RP_CLI_LOCALE}" "${RP_CLI_LOCALE}/*/LC_MESSAGES/pelorin-cli.mo")
endif()
foreach(catalogue IN LISTS catalogues)
  get_filename_component(folder "${catalogue}" DIRECTORY)
  rp_install_file("${RP_CLI_LOCALE}/${catalogue}" "${locale_dir}/${folder}")
endforeach()

# pelorin-cli on the search path, for scripts and cron lines.
rp_note_missing_folders("${bin_dir}")
if(system_install)
  file(RELATIVE_PATH link_target "${bin_dir}" "${program_dir}/pelorin-cli")
else()
  set(link_target "${program_dir}/pelorin-cli")
endif()
file(CREATE_LINK "${link_target}" "${destdir}${bin_dir}/pelorin-cli" SYMBOLIC)
list(APPEND installed_files "${bin_dir}/pelorin-cli")

# A desktop entry is named by the program's reverse-DNS ID, the desktop file
# name the program gives itself, so that the desktop matches the running
# window to its entry and icon; its AppStream metadata bears the same ID.
foreach(entry pelorin:pelmak vardix:Vardix ostrum:Ostrum)
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 program)
  set(id "io.github.pelorin_suite.${name}")
  file(READ "${RP_DATA_SOURCE}/desktop/${id}.desktop.in" text)
  rp_exec_argument(exec "${program_dir}/${program}")
  string(REPLACE "\\" "\\\\" tryexec "${program_dir}/${program}")
  string(REPLACE "@EXEC@" "${exec}" text "${text}")
  string(REPLACE "@TRYEXEC@" "${tryexec}" text "${text}")
  set(dir "${data_dir}/applications")
  rp_note_missing_folders("${dir}")
  message(STATUS "Installing: ${destdir}${dir}/${id}.desktop")
  file(WRITE "${destdir}${dir}/${id}.desktop" "${text}")
  list(APPEND installed_files "${dir}/${id}.desktop")
  rp_install_file("${RP_DATA_SOURCE}/metainfo/${id}.metainfo.xml" "${data_dir}/metainfo")

  foreach(size 16 24 32 48 64 128 256)
    rp_install_file("${RP_DATA_SOURCE}/icons/hicolor/${size}x${size}/apps/${name}.png"
      "${data_dir}/icons/hicolor/${size}x${size}/apps")
  endforeach()
  rp_install_file("${RP_DATA_SOURCE}/icons/hicolor/scalable/apps/${name}.svg" "${data_dir}/icons/hicolor/scalable/apps")
endforeach()

file(GLOB man_pages LIST_DIRECTORIES false "${RP_DATA_SOURCE}/man/*.[1-9]" "${RP_DATA_SOURCE}/man/*/*.[1-9]")
foreach(page IN LISTS man_pages)
  file(RELATIVE_PATH relative "${RP_DATA_SOURCE}/man" "${page}")
  get_filename_component(name "${page}" NAME)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section "${name}")
  get_filename_component(lang "${relative}" DIRECTORY)
  if(lang STREQUAL "")
    set(dir "${data_dir}/man/man${section}")
  else()
    set(dir "${data_dir}/man/${lang}/man${section}")
  endif()
  rp_install_filtered("${page}" "${dir}" "${name}.gz")
endforeach()

file(GLOB completions LIST_DIRECTORIES false "${RP_DATA_SOURCE}/completion/*")
foreach(script IN LISTS completions)
  get_filename_component(name "${script}" NAME)
  if(name MATCHES "^(.+)\\.bash$")
    set(dir "${data_dir}/bash-completion/completions")
    set(installed "${CMAKE_MATCH_1}")
  elseif(name MATCHES "^_?(.+)\\.zsh$" OR name MATCHES "^_(.+)$")
    set(dir "${data_dir}/zsh/vendor-completions")
    set(installed "_${CMAKE_MATCH_1}")
  elseif(name MATCHES "\\.fish$")
    set(dir "${data_dir}/fish/vendor_completions.d")
    set(installed "${name}")
  else()
    message(FATAL_ERROR "${script}: not a completion of bash (.bash), zsh (.zsh or _NAME) or fish (.fish)")
  endif()
  rp_note_missing_folders("${dir}")
  file(INSTALL DESTINATION "${dir}" TYPE FILE RENAME "${installed}" FILES "${script}")
  list(APPEND installed_files "${dir}/${installed}")
endforeach()

if(system_install)
  set(doc "${data_dir}/doc/pelorin-suite")
  rp_install_file("${RP_DATA_SOURCE}/debian/copyright" "${doc}")
  rp_install_filtered("${RP_DATA_SOURCE}/debian/changelog" "${doc}" "changelog.gz")
endif()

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
