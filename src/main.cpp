// Pelko: a PCBoard file-transfer door.
int main() { return 0; }
