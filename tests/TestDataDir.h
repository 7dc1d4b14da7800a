// The data folder of the test program being built, given to every test source by the build.
#pragma once

extern const char iqTestDataDir[];
#define IQ_TEST_DATA_DIR iqTestDataDir
