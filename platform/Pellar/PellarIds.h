// Resource ids of the resource library, shared with the code that loads them.
#pragma once

// The volume panel and the "Volume" frame.
#define IDS_MUTE 25001
#define IDS_VOIP_MICROPHONE 25055
#define IDS_VOIP_SPEAKER 25056
#define IDS_VOIP_MICROPHONE_MUTED 25057
#define IDS_VOIP_SPEAKER_MUTED 25058
#define IDS_VOLUME_TITLE 25102
#define IDI_VOLUME_FRAME 25103
#define IDI_MICROPHONE 26402
#define IDI_MICROPHONE_MUTED 26403
#define IDI_SPEAKER 26404
#define IDI_SPEAKER_MUTED 26405
