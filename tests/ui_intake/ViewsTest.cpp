#include "tests/ui_intake/IntakeFixture.h"
