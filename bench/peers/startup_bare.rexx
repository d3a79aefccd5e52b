/* The smallest script: what every CGI request costs before any work. */
exit 0
