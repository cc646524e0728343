#pragma once

// The three lines every run begins its log with.
void logStartupLines();
