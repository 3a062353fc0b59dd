// A tiny shared library the os-layer tests load by name.
extern "C" int veskar_testlib_answer(int x) { return x * 2 + 1; }
