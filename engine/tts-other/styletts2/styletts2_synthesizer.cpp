#include "engine/tts-other/styletts2/styletts2_synthesizer.h"
