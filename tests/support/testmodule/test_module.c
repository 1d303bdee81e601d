/* A tiny shared library that the module loading tests copy and load. */
#define ZEL_TESTMODULE_EXPORT __attribute__((visibility("default")))

static int calls;

ZEL_TESTMODULE_EXPORT int zel_testmodule_answer(void) { return 42; }

/* Counts its own calls: two loaded copies keep two counts. */
ZEL_TESTMODULE_EXPORT int zel_testmodule_next(void) { return ++calls; }
