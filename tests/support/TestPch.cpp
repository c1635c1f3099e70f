// The translation unit that makes the test programs' precompiled header
// (tests/CMakeLists.txt, qm_test_pch); it holds nothing of its own.
