// Placeholder until the program's modules land.
int lumsen_placeholder() { return 0; }
