// Placeholder until the program's modules land.
int qzt_placeholder() { return 0; }
