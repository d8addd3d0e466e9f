/* The ids of the resources in the program file, for the resource script and the C++ code alike.
   The firmware is the resource of type "JPG" with the id that the window logic asks for. */
#pragma once

#define KORVO_ICON_RESOURCE 1
#define KORVO_BOARD_PICTURE_RESOURCE 2
#define KORVO_FIRMWARE_RESOURCE 100
