/* The display command's stand-in for bench/glowform_vs_plain_cgi.sh: ends at once with status 0. */
int main(void)
{
	return 0;
}
