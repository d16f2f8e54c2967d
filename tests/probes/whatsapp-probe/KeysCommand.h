/// \file
/// The probe's `keys [--take] [--deadline MS]` command.
#pragma once

/// Runs a Return-key hook on this display's keyboard until stdin ends, printing one line per notice:
/// "ready" once running, "taken" for each taken key, "typed", "triple-option", and "disabled" when the
/// system ends it. --take takes every plain Return, keypad Enter and Escape; without it none. --deadline
/// gives the main thread that long to answer (the overlay's own deadline by default). Exit 1 when the
/// keyboard cannot be watched.
int runKeysCommand(int argc, char** argv);
