// Builds the tool's stored-secret writer into the test support, so that
// tests seal values in-process against their in-memory registry. The
// sources stay where they belong, in tools/zelctl.
#include "../../tools/zelctl/secret_writer.cc"
