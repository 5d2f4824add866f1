/* A C guest program: its string constant must appear in guest RAM after loading. */
static const char banner[] = "corvane c probe";
volatile const char* volatile bannerPointer = banner;
int counter;

int main(void) {
    counter += 3;
    return bannerPointer[2] + counter;
}
