/*
 * Defines the run settings with the values that hold until options are parsed: switches off,
 * pointers null, numbers 0.
 */
#include "run/run_settings.h"

namespace korvex {

bool quick_option = false;
bool update_option = false;
int16_t newer_days = 0;
const char* index_name = nullptr;
bool all_option = false;
bool json_option = false;
bool status_option = false;
bool strict_option = false;
bool facts_option = false;
const char* repair_dir = nullptr;
int jobs_option = 0;

}  // namespace korvex
