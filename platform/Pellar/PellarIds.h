// Resource ids of the resource library, shared with the code that loads them.
#pragma once

#define IDS_VOLUME_TITLE 25102
#define IDI_VOLUME_FRAME 25103
