# korvo_layer(<target> <folder>): makes <target> the owner of the headers in src/<folder> and
# gives it, and whatever links it, those headers and no others.
#
# Headers are included by their path under src/ ("link/serial_link.h"). Instead of exposing src/
# as a whole, each layer gets a folder of its own in the build tree, include/<target>/<folder>/,
# holding a symbolic link to each header of src/<folder> (not to its subfolders, which are layers
# of their own). A target thus sees the headers of the layers it links and nothing else: a lower
# layer that includes a higher layer's header fails to compile (tests/layering/ proves it).
#
# A new or moved folder plugs in with one call in its CMakeLists.txt after its add_library(), and
# one add_subdirectory() where its parent lists its layers.
include_guard(GLOBAL)

function(korvo_layer target folder)
    set(source ${PROJECT_SOURCE_DIR}/src/${folder})
    if(NOT IS_DIRECTORY ${source})
        message(FATAL_ERROR "korvo_layer(${target} ${folder}): no folder ${source}")
    endif()
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    # Made afresh on each configure, so that a removed or renamed header leaves no link behind.
    # CMake removes the links themselves, never what they point to.
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root}/${folder})
    # CONFIGURE_DEPENDS: a header added or removed re-runs the configure at the next build.
    file(GLOB headers CONFIGURE_DEPENDS ${source}/*.h)
    foreach(header IN LISTS headers)
        get_filename_component(name ${header} NAME)
        file(CREATE_LINK ${header} ${root}/${folder}/${name} SYMBOLIC)
    endforeach()

    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
