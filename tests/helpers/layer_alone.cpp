// Nothing but a program entry: the test links one layer's library into it
// whole (every object) with only the layers below it, so an object that
// calls into a higher layer leaves its symbol undefined and the link
// fails, naming the symbol and the object.
int main() { return 0; }
