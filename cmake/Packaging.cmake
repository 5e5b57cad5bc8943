# A Debian package of what `cmake --install` puts in place, built by `cpack` in the build folder
# (fardello_<version>_<arch>.deb). Library dependencies come from dpkg-shlibdeps; what the
# programs load by name at run time is named here.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fardello)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${FARDELLO_COMPANY_NAME}")
set(CPACK_PACKAGE_CONTACT "${FARDELLO_COMPANY_NAME} <support@tarnwell.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "split a collection of files over as few discs as possible")
# The long description; CPack puts the summary above it and indents it as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Fardello gathers files, folders and named groups that must stay together
and places them on as few CDs, DVDs or BluRays as possible, wasting little
room on each. Data mode weighs files by size; Audio mode weighs songs by
their playing time, read from the files' headers.
.
This package holds the window program fardello, the command-line packer
fardello-pack, the burner pyreburn and fardello-archive, which finds files on
the media written, plans only what is new and checks old discs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.tarnwell.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded or started by name, so dpkg-shlibdeps cannot see them: Ogg Vorbis and Opus playing
# times, the program that opens web links and mail, the tools the burner drives (genisoimage
# for the layouts of long names xorriso 1.5.4 gets wrong), and Qt's own texts in the language
# the user picks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "libvorbisfile3, libopusfile0, xdg-utils, xorriso, cdrskin, genisoimage, ffmpeg, qt6-translations-l10n")

include(CPack)
