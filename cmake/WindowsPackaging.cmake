# The Windows deliveries: a zip with korvo-updater.exe, korvo-flash.exe (the command line), its
# README and licence, and an NSIS
# installer with a Start-menu entry and an uninstaller. Both built by the target
# korvo_windows_packages into <build>/packages/.
include_guard(GLOBAL)

find_program(KORVO_MAKENSIS makensis)

set(korvo_package_dir ${CMAKE_BINARY_DIR}/packages)
set(korvo_package_files ${CMAKE_BINARY_DIR}/package-files)
set(KORVO_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
set(korvo_package_name korvo-updater-${KORVO_VERSION}-windows-x86_64)

# README.txt with the version filled in, LICENSE.txt as plain text from the licence that the
# Debian package carries (its "License:" paragraph, without the format's indent and dot lines).
set(korvo_readme_file ${korvo_package_files}/README.txt)
configure_file(${PROJECT_SOURCE_DIR}/resources/windows/README.txt ${korvo_readme_file} @ONLY)

set(korvo_licence_file ${korvo_package_files}/LICENSE.txt)
file(STRINGS ${PROJECT_SOURCE_DIR}/resources/linux/copyright korvo_copyright_lines)
set(korvo_licence_text "Copyright (c) The korvo-updater authors\n\nMIT License\n\n")
set(korvo_in_licence FALSE)
foreach(line IN LISTS korvo_copyright_lines)
    if(line MATCHES "^License: ")
        set(korvo_in_licence TRUE)
    elseif(korvo_in_licence AND line MATCHES "^ \\.$")
        string(APPEND korvo_licence_text "\n")
    elseif(korvo_in_licence AND line MATCHES "^ (.*)$")
        string(APPEND korvo_licence_text "${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE ${korvo_licence_file} "${korvo_licence_text}")

set(korvo_zip_file ${korvo_package_dir}/${korvo_package_name}.zip)
set(korvo_zip_stage ${korvo_package_files}/${korvo_package_name})
add_custom_command(
    OUTPUT ${korvo_zip_file}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${korvo_zip_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvo_zip_stage} ${korvo_package_dir}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvo-updater> $<TARGET_FILE:korvo-flash>
            ${korvo_readme_file} ${korvo_licence_file} ${korvo_zip_stage}/
    COMMAND ${CMAKE_COMMAND} -E chdir ${korvo_package_files}
            ${CMAKE_COMMAND} -E tar cf ${korvo_zip_file} --format=zip ${korvo_package_name}
    DEPENDS korvo-updater korvo-flash ${korvo_readme_file} ${korvo_licence_file}
    COMMENT "Packing ${korvo_package_name}.zip"
    VERBATIM)
set(korvo_package_outputs ${korvo_zip_file})

if(KORVO_MAKENSIS)
    set(korvo_installer_file ${korvo_package_dir}/${korvo_package_name}-setup.exe)
    set(korvo_exe_file $<TARGET_FILE:korvo-updater>)
    set(korvo_cli_exe_file $<TARGET_FILE:korvo-flash>)
    set(korvo_nsis_script ${korvo_package_files}/installer.nsi)
    configure_file(${PROJECT_SOURCE_DIR}/resources/windows/installer.nsi.in
                   ${korvo_nsis_script}.in @ONLY)
    file(GENERATE OUTPUT ${korvo_nsis_script} INPUT ${korvo_nsis_script}.in)
    add_custom_command(
        OUTPUT ${korvo_installer_file}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${korvo_package_dir}
        COMMAND ${KORVO_MAKENSIS} -V2 ${korvo_nsis_script}
        DEPENDS korvo-updater korvo-flash ${korvo_nsis_script} ${korvo_readme_file} ${korvo_licence_file}
        COMMENT "Building the installer ${korvo_package_name}-setup.exe"
        VERBATIM)
    list(APPEND korvo_package_outputs ${korvo_installer_file})
else()
    message(STATUS "Packaging: no makensis, so no Windows installer")
endif()

add_custom_target(korvo_windows_packages DEPENDS ${korvo_package_outputs})
