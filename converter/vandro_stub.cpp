// Placeholder until the program's modules land.
int vandro_placeholder() { return 0; }
