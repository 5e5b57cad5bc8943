# Installs the desktop entry. Under /usr (the package) the menu starts "fardello" from PATH.
# Anywhere else, a user's ~/.local above all, the prefix's bin folder may not be on PATH (on
# Debian ~/.local/bin joins it only at the next login once it exists), so the entry names the
# installed program by its absolute path. Set by the install rules: FARDELLO_DESKTOP_SOURCE,
# FARDELLO_DESKTOP_STAGING, FARDELLO_INSTALL_BINDIR, FARDELLO_INSTALL_DATADIR.
file(READ "${FARDELLO_DESKTOP_SOURCE}" entry)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(program "${CMAKE_INSTALL_PREFIX}/${FARDELLO_INSTALL_BINDIR}/fardello")
  # A quoted argument of Exec: backslash, quote, backquote and dollar take a backslash; then
  # the string escape doubles every backslash, and a percent sign is written twice.
  string(REPLACE [[\]] [[\\]] program "${program}")
  string(REPLACE [["]] [[\"]] program "${program}")
  string(REPLACE [[`]] [[\`]] program "${program}")
  string(REPLACE [[$]] [[\$]] program "${program}")
  string(REPLACE [[\]] [[\\]] program "${program}")
  string(REPLACE "%" "%%" program "${program}")
  string(REPLACE "\nExec=fardello %f\n" "\nExec=\"${program}\" %f\n" entry "${entry}")
endif()
# Installs into different places may run at once from one build (the install tests do): each
# writes its entry in a staging folder of its own, named by where it goes.
string(MD5 place "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(staging "${FARDELLO_DESKTOP_STAGING}/${place}")
file(WRITE "${staging}/fardello.desktop" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${FARDELLO_INSTALL_DATADIR}/applications"
     TYPE FILE FILES "${staging}/fardello.desktop")
file(REMOVE_RECURSE "${staging}")
