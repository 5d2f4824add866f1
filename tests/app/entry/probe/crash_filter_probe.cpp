// Placeholder until the crash filter lands.
int main() { return 1; }
