#pragma once

// Organisation "Selwyth", application "KovaLauncher": what the per-user folders are named after;
// and the installed desktop entry the windows belong to.
void setApplicationIdentity();

// The three lines every run begins its log with.
void logStartupLines();
