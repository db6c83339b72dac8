#pragma once
// Dialog units live with the widgets below the options sheet, so that the
// tools' own pages and dialogs place their controls the same way.
#include "skin/DialogUnits.h"
