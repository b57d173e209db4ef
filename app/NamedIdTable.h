#pragma once
// The names the layouts give their controls, mapped to fixed identifiers. Sorted by name
// (byte order); code relies on btn_dir_ok = 1, btn_dir_cancel = 2, original_folder = 10001
// and custom_folder = 10002; every other name has its own id of 65536 or more.
#include "toolkit/SApplication.h"

extern const SNamedID kNamedIdTable[];
extern const int kNamedIdCount;
