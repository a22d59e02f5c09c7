#include "app/EvensetApplication.h"

START_JUCE_APPLICATION (EvensetApplication)
