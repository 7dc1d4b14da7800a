// A debug script for the "scrun" tests: leaves its mark in the test world's log.
::log.append("test.nut ran")
