#pragma once

// Organisation "Selwyth", application "KovaLauncher": what the per-user folders are named after.
void setApplicationIdentity();

// The three lines every run begins its log with.
void logStartupLines();
