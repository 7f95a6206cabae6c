// Built into the program under ThreadSanitizer alone (KORVEX_TSAN): the
// reports it would make where there is no race, named by the program
// itself, so that every process a test starts has them, under any user and
// wherever the sources lie.
//
// glibc guards its time zone state with a lock of its own, which
// ThreadSanitizer does not see: the date conversions libarchive makes for
// the members several jobs read at once (mktime, under that lock) would be
// reported as racing there.
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
