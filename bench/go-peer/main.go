// A Go net/http peer of the API's hot routes, for bench/http_compare.sh: GET /queue/KEY answers
// the queue's JSON, GET /download/ID/KEY serves DIR/ID.apk (http.ServeContent: Range, HEAD,
// sendfile), both behind the same key check, and every request writes the server's request log
// line ("[HTTP] date - time | status | latency | client | METHOD "path"" with the key masked) on
// standard output.
package main

import (
	"crypto/subtle"
	"flag"
	"fmt"
	"io"
	"net"
	"net/http"
	"os"
	"path/filepath"
	"strings"
	"time"
)

type recorder struct {
	http.ResponseWriter
	status int
}

func (r *recorder) WriteHeader(status int) {
	r.status = status
	r.ResponseWriter.WriteHeader(status)
}

// ReadFrom keeps sendfile for downloads behind the recorder.
func (r *recorder) ReadFrom(src io.Reader) (int64, error) {
	return r.ResponseWriter.(io.ReaderFrom).ReadFrom(src)
}

func maskPath(path string) string {
	end := len(path)
	for end > 0 && path[end-1] == '/' {
		end--
	}
	if end == 0 {
		return path
	}
	slash := strings.LastIndex(path[:end], "/")
	if slash <= 0 {
		return path
	}
	return path[:slash+1] + "****" + path[end:]
}

func main() {
	addr := flag.String("listen", "127.0.0.1:0", "address to listen on")
	key := flag.String("key", "", "server key")
	dir := flag.String("builds", ".", "directory of the artifacts")
	flag.Parse()

	mux := http.NewServeMux()
	checkKey := func(w http.ResponseWriter, given string) bool {
		if subtle.ConstantTimeCompare([]byte(given), []byte(*key)) != 1 {
			w.Header().Set("Content-Type", "application/json; charset=utf-8")
			w.WriteHeader(401)
			w.Write([]byte(`{"data":false,"message":"Invalid server key","status":401}`))
			return false
		}
		return true
	}
	mux.HandleFunc("/queue/", func(w http.ResponseWriter, r *http.Request) {
		if r.Method != http.MethodGet {
			http.NotFound(w, r)
			return
		}
		if !checkKey(w, strings.TrimPrefix(r.URL.Path, "/queue/")) {
			return
		}
		w.Header().Set("Content-Type", "application/json; charset=utf-8")
		w.Write([]byte(`{"data":{"count":0,"processing":0},"message":"Queue status","status":200}`))
	})
	mux.HandleFunc("/download/", func(w http.ResponseWriter, r *http.Request) {
		parts := strings.Split(strings.TrimPrefix(r.URL.Path, "/download/"), "/")
		if len(parts) != 2 || (r.Method != http.MethodGet && r.Method != http.MethodHead) {
			http.NotFound(w, r)
			return
		}
		if !checkKey(w, parts[1]) {
			return
		}
		f, err := os.Open(filepath.Join(*dir, filepath.Base(parts[0])+".apk"))
		if err != nil {
			http.NotFound(w, r)
			return
		}
		defer f.Close()
		info, err := f.Stat()
		if err != nil {
			http.Error(w, "stat", 500)
			return
		}
		w.Header().Set("Content-Type", "application/vnd.android.package-archive")
		w.Header().Set("Content-Disposition", `attachment; filename="`+parts[0]+`.apk"`)
		http.ServeContent(w, r, "", info.ModTime(), f)
	})

	handler := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		start := time.Now()
		rec := &recorder{ResponseWriter: w, status: 200}
		mux.ServeHTTP(rec, r)
		host, _, _ := net.SplitHostPort(r.RemoteAddr)
		fmt.Fprintf(os.Stdout, "[HTTP] %s | %3d | %13v | %15s | %-7s %q\n", start.Format("2006/01/02 - 15:04:05"),
			rec.status, time.Since(start), host, r.Method, maskPath(r.URL.Path))
	})

	listener, err := net.Listen("tcp", *addr)
	if err != nil {
		fmt.Fprintln(os.Stderr, err)
		os.Exit(1)
	}
	fmt.Fprintf(os.Stderr, "listening on %s\n", listener.Addr())
	server := &http.Server{Handler: handler, ReadHeaderTimeout: 10 * time.Second, IdleTimeout: 60 * time.Second}
	server.Serve(listener)
}
