// Chief header of the media layer.
#pragma once

#include "AudioResources.h"
#include "AudioSettings.h"
#include "AudioStrings.h"
#include "AudioSystem.h"
#include "AudioTrace.h"
